// The configuration objects: name=value settings stored as one text in the
// quote module's personal values, under an owner and a configuration name.
#pragma once

#include "qx2base/objects/un_DispatchedObject.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qxhost {

using TConfigEntries = std::vector<std::pair<std::u16string, std::u16string>>;

// The stored form: "name=value" CR LF per entry, in list order. Reading splits
// at CR, LF or CR LF; the name is the text before the first "=" (a line
// without "=" carries no setting).
std::u16string formatConfigText(const TConfigEntries& entries);
TConfigEntries parseConfigText(std::u16string_view text);

class Tqx2ConfigImpl final : public TDispatchedObject<Tqx2ConfigImpl, Iqx2Config> {
 public:
  static constexpr qxcom::InterfaceEntry<Tqx2ConfigImpl> interfaceTable[] = {
      qxcom::interfaceEntry<Tqx2ConfigImpl, Iqx2Config>(IID_Iqx2Config)};

  // Loads the stored text at once through `context` (borrowed: the host's
  // context lives longer than any configuration).
  Tqx2ConfigImpl(Iqx2AppContext* context, std::u16string Owner, std::u16string ConfigName);

  HRESULT Get_Value(BSTR Key, BSTR* Result) override;
  // CR and LF are taken out of keys and values and "=" out of keys, so that a
  // value can never add a line or a key of its own to the stored text.
  HRESULT Set_Value(BSTR Key, BSTR Value) override;
  // Marks the object modified only when the key existed.
  HRESULT DeleteValue(BSTR Key) override;
  HRESULT FindKey(BSTR Prefix, BSTR* Key, VARIANT_BOOL* Found) override;
  HRESULT ReadInteger(BSTR Key, int32_t Default, int32_t* Result) override;
  HRESULT ReadBool(BSTR Key, VARIANT_BOOL Default, VARIANT_BOOL* Result) override;
  HRESULT ReadFloat(BSTR Key, float Default, float* Result) override;
  HRESULT Save() override;

  bool Modified() const { return modified_; }
  const std::u16string& Owner() const { return owner_; }

 private:
  // A modified object stores itself before it goes, and waits for that.
  ~Tqx2ConfigImpl() override;

  std::u16string ValueOf(std::u16string_view key) const;
  void LoadFromStore();
  void SaveToStore();
  // Runs the work through a thread-task manager when one answers and takes
  // it (waiting when asked), else at once in this thread.
  void Dispatch(void (Tqx2ConfigImpl::*work)(), bool wait);
  void Log(const std::u16string& text) const;
  template <class T>
  qxcom::ComPtr<T> Service(const GUID& iid) const;

  Iqx2AppContext* context_;
  std::u16string owner_;
  std::u16string configName_;
  TConfigEntries values_;
  bool modified_ = false;
};

}  // namespace qxhost
