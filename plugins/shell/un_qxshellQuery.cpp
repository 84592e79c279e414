/*
 * Answers a typed query by asking the manager for the processors that accept it. That list is kept
 * until the next query, and the count, the item texts and Choose all index into it.
 */
#include "plugins/shell/un_qxshellQuery.h"

#include "plugins/shell/un_qx2CmdLineProcessorManager.h"

TqxshellQueryProcessor::TqxshellQueryProcessor(std::function<Tqx2CmdLineProcessorManager*()> Manager)
    : Manager(std::move(Manager)) {}

HRESULT TqxshellQueryProcessor::Query(BSTR Text, VARIANT_BOOL* Found) {
  return safeCall([&] {
    QueryResults.clear();
    *Found = VARIANT_TRUE;
    if (Tqx2CmdLineProcessorManager* manager = Manager()) QueryResults = manager->ProcessorsFor(Text);
  });
}

HRESULT TqxshellQueryProcessor::GetCount(int32_t* Result) {
  return safeCall([&] { *Result = static_cast<int32_t>(QueryResults.size()); });
}

Iqx2CmdLineProcessor& TqxshellQueryProcessor::Result(int32_t Index) const {
  // An index outside the last results raises E_INVALIDARG.
  if (Index < 0 || Index >= static_cast<int32_t>(QueryResults.size()))
    throw qxcom::OleError(E_INVALIDARG, u"查询结果的序号超出范围");
  return *QueryResults[static_cast<std::size_t>(Index)];
}

HRESULT TqxshellQueryProcessor::GetItemText(int32_t Index, BSTR* Result_) {
  // The item text is the processor's own caption.
  return safeCall([&] { qxcom::check(Result(Index).Get_Caption(Result_)); });
}

HRESULT TqxshellQueryProcessor::GetCaption(BSTR* Result_) {
  return safeCall([&] { *Result_ = qxcom::WideString(u"青霄50").detach(); });
}

void TqxshellQueryProcessor::Choose(int32_t Index, BSTR Text) {
  VARIANT_BOOL handled = VARIANT_FALSE;
  // Whether the processor handled the text is not used; only a failing call raises.
  qxcom::check(Result(Index).Onqx2CmdLine(Text, &handled));
}
