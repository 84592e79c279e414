/*
 * Loads the relay library, publishes its function table for the whole process, and forwards the
 * log folder and proxy settings to it. LoadRelayLibrary accepts only an absolute path, asks the
 * library's Createvknrelay for a table, and requires both SetConfig and SetLogPath. SetRelayTable
 * stores the table atomically. The other functions read it and do nothing, or report success, when
 * none is set.
 */
#include "plugins/shell/un_RelayBinding.h"

#include "platform/os/module.h"
#include "platform/os/paths.h"

#include <atomic>
#include <exception>

namespace {

// Null until SetRelayTable is called; the table belongs to the loaded library.
std::atomic<const TRelayTable*> ProcessTable{nullptr};

using TCreatevknrelay = const TRelayTable* (*)();

}  // namespace

const TRelayTable* LoadRelayLibrary(const std::string& Path) {
  // An empty or relative path is refused, so the dynamic loader does not search its library paths.
  if (Path.empty() || Path.front() != '/') return nullptr;
  try {
    // RTLD_NOW resolves every symbol at load, so an unresolved one fails here. RTLD_LOCAL keeps
    // the library's symbols from resolving those of libraries loaded later.
    qxos::Module library = qxos::Module::load(Path, RTLD_NOW | RTLD_LOCAL);
    const auto create = reinterpret_cast<TCreatevknrelay>(library.find("Createvknrelay"));
    const TRelayTable* table = create ? create() : nullptr;
    if (!table || !table->SetConfig || !table->SetLogPath) return nullptr;
    // Its hooks point into it from now on: it is never unloaded.
    library.release();
    return table;
  } catch (const std::exception&) {
    return nullptr;
  }
}

const TRelayTable* LoadRelayBesideThisModule() {
  // The library is looked for beside the module containing this function, not beside the
  // executable.
  const std::string module = qxos::modulePath(reinterpret_cast<const void*>(&LoadRelayBesideThisModule));
  if (module.empty()) return nullptr;
  return LoadRelayLibrary(qxos::joinPath(qxos::folderPart(module), RelayLibraryName));
}

const TRelayTable* RelayTable() { return ProcessTable.load(); }

void SetRelayTable(const TRelayTable* Table) { ProcessTable.store(Table); }

// With no table nothing happens. "vknrelay.log" is appended directly, so LogFolder must end in a
// separator.
void SetRelayLogFolder(const QString& LogFolder) {
  if (const TRelayTable* table = RelayTable())
    table->SetLogPath((LogFolder + QStringLiteral("vknrelay.log")).toUtf8().constData());
}

TProxyInfoItems::TRelaySetConfig RelaySetConfig() {
  const TRelayTable* table = RelayTable();
  return table ? table->SetConfig : nullptr;
}

// True with no relay loaded, or when SetConfig returns 0 for ProxyOffText.
bool SwitchRelayOff() {
  const TRelayTable* table = RelayTable();
  return !table || table->SetConfig(ProxyOffText) == 0;
}
