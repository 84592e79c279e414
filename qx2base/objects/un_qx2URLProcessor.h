// The command-word processor that plug-ins register with the command-line
// processor manager: a caption, a few command words, a procedure for an
// accepted word and one for every other text.
#pragma once

#include "qx2base/export.h"
#include "qx2base/interfaces/qxhost50_TLB.h"

#include <forward_list>
#include <functional>
#include <string>

class QX2BASE_API Tqx2URLProcessor final : public qxcom::RefCounted<Tqx2URLProcessor, Iqx2CmdLineProcessor> {
 public:
  // Runs when no word accepted the text; may set Handled.
  using TTextProc = std::function<void(Tqx2URLProcessor* Processor, const std::u16string& Text, bool& Handled)>;
  // Runs when a word accepted the text.
  using TCommandProc = std::function<void()>;

  static constexpr qxcom::InterfaceEntry<Tqx2URLProcessor> interfaceTable[] = {
      qxcom::interfaceEntry<Tqx2URLProcessor, Iqx2CmdLineProcessor>(IID_Iqx2CmdLineProcessor)};

  explicit Tqx2URLProcessor(std::u16string Caption);

  // The word added last is tried first; a word may be added twice.
  void AddQueryString(std::u16string Word);

  TTextProc OnText;
  TCommandProc OnCommand;

  // Iqx2CmdLineProcessor. An exception of OnCommand or OnText becomes the
  // failure code of Onqx2CmdLine, with its message as error information.
  HRESULT Onqx2CmdLine(BSTR CmdLine, VARIANT_BOOL* Handled) override;
  // Accepted when OnCommand is set and some word contains the whole text
  // (case-sensitive); an empty text is contained in no word.
  HRESULT CanProcessQueryString(BSTR Query, VARIANT_BOOL* CanProcess) override;
  HRESULT Get_Caption(BSTR* Result) override;

  bool Accepts(std::u16string_view Text) const;

 private:
  std::u16string ProcessorCaption;
  std::forward_list<std::u16string> Words;
};
