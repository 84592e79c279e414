/*
 * Answers the command-line processor interface. Accepts tests a text against the words,
 * CanProcessQueryString reports that test, and Onqx2CmdLine runs OnCommand on a match or otherwise
 * hands the text to OnText, which decides Handled.
 */
#include "qx2base/objects/un_qx2URLProcessor.h"

namespace {

// A null BSTR reads as empty text, which Accepts rejects.
std::u16string_view textOf(BSTR text) { return {text ? text : u"", SysStringLen(text)}; }

}  // namespace

Tqx2URLProcessor::Tqx2URLProcessor(std::u16string Caption) : ProcessorCaption(std::move(Caption)) {}

void Tqx2URLProcessor::AddQueryString(std::u16string Word) { Words.push_front(std::move(Word)); }

bool Tqx2URLProcessor::Accepts(std::u16string_view Text) const {
  if (!OnCommand || Text.empty()) return false;
  // find tests containment, so with the word "open" the text "pen" is accepted.
  for (const auto& word : Words)
    if (word.find(Text) != std::u16string::npos) return true;
  return false;
}

HRESULT Tqx2URLProcessor::CanProcessQueryString(BSTR Query, VARIANT_BOOL* CanProcess) {
  return qxcom::safeCall([&] { *CanProcess = Accepts(textOf(Query)) ? VARIANT_TRUE : VARIANT_FALSE; });
}

HRESULT Tqx2URLProcessor::Onqx2CmdLine(BSTR CmdLine, VARIANT_BOOL* Handled) {
  return qxcom::safeCall([&] {
    const std::u16string text(textOf(CmdLine));
    if (OnCommand) {
      *Handled = Accepts(text) ? VARIANT_TRUE : VARIANT_FALSE;
      if (*Handled) OnCommand();
    }
    if (!*Handled && OnText) {
      bool handled = false;
      OnText(this, text, handled);
      *Handled = handled ? VARIANT_TRUE : VARIANT_FALSE;
    }
  });
}

HRESULT Tqx2URLProcessor::Get_Caption(BSTR* Result) {
  return qxcom::safeCall([&] { *Result = qxcom::WideString(ProcessorCaption).detach(); });
}
