// User drawings as the K-line window stores them: the stream is read into a
// drawing manager on a host whose values are its pixels, so every drawing
// read is laid on the canvas and painted. What was read, written again, must
// read back without a fault and write the same bytes.
#include <QGuiApplication>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "plugins/chart/un_UserDrawPainter.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/plugins/chart/drawing_hosts.h"

namespace {

// A manager on a pixel canvas that knows the line.
class Drawings {
 public:
  Drawings() : host(new PixelHost(240, 160)), manager(new TqxUIManager), factory(new TDefaultqx2UIItemFactory) {
    manager->SetHost(host.get());
    factory->RegisterCreator(CLSID_qx2UILineItemCreator,
                             qxcom::ComPtr<Iqx2UIItemCreator>(new Tqx2UILineItemCreator).get());
  }
  ~Drawings() { manager->Detach(); }

  // False when the stream is refused (the drawings read before stay).
  bool load(std::vector<std::uint8_t> bytes) {
    const qxcom::ComPtr<TDefaultqx2Reader> reader(new TDefaultqx2Reader(&bytes));
    try {
      manager->LoadFromReader(reader.get(), factory.get());
      return true;
    } catch (const EQxDrawingStreamError&) {
      return false;
    }
  }
  std::vector<std::uint8_t> save() {
    const qxcom::ComPtr<TDefaultqx2Writer> writer(new TDefaultqx2Writer);
    manager->SaveToWriter(writer.get());
    return writer->Bytes();
  }
  void paint() { host->Render(); }

 private:
  qxcom::ComPtr<PixelHost> host;
  qxcom::ComPtr<TqxUIManager> manager;
  qxcom::ComPtr<TDefaultqx2UIItemFactory> factory;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static int argc = 3;
  static char* argv[] = {const_cast<char*>("fuzz_drawings"), const_cast<char*>("-platform"),
                         const_cast<char*>("offscreen"), nullptr};
  static QGuiApplication application(argc, argv);

  Drawings read;
  read.load({data, data + size});
  read.paint();
  const std::vector<std::uint8_t> written = read.save();

  Drawings again;
  qxfuzz::require(again.load(written), "the drawings read are written as a stream that reads whole");
  qxfuzz::require(again.save() == written, "the drawings read back write the same bytes");
  return 0;
}
