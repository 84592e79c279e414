/*
 * Holds one configuration as name/value pairs, stored as one text in the personal-value store
 * under the owner and the configuration name. The constructor loads it and the destructor saves it
 * when modified, both waiting for the store; Save queues a write without waiting. Store access
 * goes through Dispatch, which runs it as a task of the thread-task manager when one is found,
 * else in the caller's thread. The accessors touch only values_ and modified_.
 */
#include "host/un_Config.h"

#include "host/un_HostText.h"
#include "qx2base/objects/un_qx2Task.h"

#include <algorithm>

namespace qxhost {

namespace {

std::u16string withoutChars(std::u16string_view text, std::u16string_view unwanted) {
  std::u16string result;
  for (char16_t c : text)
    if (unwanted.find(c) == std::u16string_view::npos) result.push_back(c);
  return result;
}

}  // namespace

std::u16string formatConfigText(const TConfigEntries& entries) {
  std::u16string text;
  // For example ("a", "1") and ("b", "2") give "a=1\r\nb=2\r\n".
  for (const auto& [name, value] : entries) text += name + u"=" + value + u"\r\n";
  return text;
}

TConfigEntries parseConfigText(std::u16string_view text) {
  TConfigEntries entries;
  while (!text.empty()) {
    const std::size_t end = text.find_first_of(u"\r\n");
    const std::u16string_view line = text.substr(0, end);
    if (end == std::u16string_view::npos)
      text = {};
    else
      text.remove_prefix(end + (text.substr(end, 2) == u"\r\n" ? 2 : 1));
    const std::size_t equals = line.find(u'=');
    // A line without "=" or with nothing after it gives no entry, so "b=" is dropped; "=x" gives
    // an entry with an empty name.
    if (equals != std::u16string_view::npos && equals + 1 < line.size())
      entries.emplace_back(line.substr(0, equals), line.substr(equals + 1));
  }
  return entries;
}

Tqx2ConfigImpl::Tqx2ConfigImpl(Iqx2AppContext* context, std::u16string Owner, std::u16string ConfigName)
    : context_(context), owner_(std::move(Owner)), configName_(std::move(ConfigName)) {
  Dispatch(&Tqx2ConfigImpl::LoadFromStore, true);
}

Tqx2ConfigImpl::~Tqx2ConfigImpl() {
  if (!modified_) return;
  try {
    Dispatch(&Tqx2ConfigImpl::SaveToStore, true);
  } catch (...) {
    // Store errors are logged by SaveToStore; nothing may escape a release.
  }
}

template <class T>
qxcom::ComPtr<T> Tqx2ConfigImpl::Service(const GUID& iid) const {
  qxcom::ComPtr<IUnknown> answer;
  VARIANT_BOOL found = VARIANT_FALSE;
  // Empty when there is no context, the query fails or no object comes back.
  if (!context_ || FAILED(context_->QueryService(iid, answer.put(), &found)) || !answer) return {};
  return answer.as<T>(iid);
}

void Tqx2ConfigImpl::Log(const std::u16string& text) const {
  if (auto log = Service<IqxLog>(IID_IqxLog)) log->Log(qxcom::WideString(text).get());
}

void Tqx2ConfigImpl::Dispatch(void (Tqx2ConfigImpl::*work)(), bool wait) {
  if (auto manager = Service<Iqx2ThreadTaskManager>(IID_Iqx2ThreadTaskManager)) {
    // A task that nobody waits for keeps the object alive until it has run.
    qxcom::ComPtr<Tqx2ConfigImpl> keepAlive = wait ? nullptr : qxcom::ComPtr<Tqx2ConfigImpl>(this);
    qxcom::ComPtr<Tqx2baseTask> task(new Tqx2baseTask(
        0, [this, work, keepAlive](Tqx2baseTask*) { (this->*work)(); }, {}, false));
    if (SUCCEEDED(manager->AddTask(task->Getqx2ThreadTask().get()))) {
      if (wait) task->RunNowOrWait();
      return;
    }
    // Refused (the program ends and the manager takes no more tasks).
  }
  (this->*work)();
}

void Tqx2ConfigImpl::LoadFromStore() {
  auto store = Service<Iqx2PersonalValueEnum>(IID_Iqx2PersonalValueEnum);
  if (!store) return;
  try {
    qxcom::ComPtr<Iqx2PersonalValue> values;
    qxcom::check(store->Get_PersonalValue(qxcom::WideString(owner_).get(), values.put()));
    // No values object for the owner leaves values_ as it was.
    if (!values) return;
    qxcom::WideString text;
    qxcom::check(values->Get_Value(qxcom::WideString(configName_).get(), text.put()));
    values_ = parseConfigText(text.view());
    modified_ = false;
  } catch (const std::exception& error) {
    Log(u"配置信息无法读取（" + owner_ + u", " + configName_ + u"）：" + qxcom::utf8ToUtf16(error.what()));
  }
}

void Tqx2ConfigImpl::SaveToStore() {
  auto store = Service<Iqx2PersonalValueEnum>(IID_Iqx2PersonalValueEnum);
  if (!store) return;
  try {
    qxcom::ComPtr<Iqx2PersonalValue> values;
    qxcom::check(store->Get_PersonalValue(qxcom::WideString(owner_).get(), values.put()));
    if (!values) {
      Log(u"Read Iqx2PersonalValue Error: " + owner_);
      return;
    }
    qxcom::check(
        values->Set_Value(qxcom::WideString(configName_).get(), qxcom::WideString(formatConfigText(values_)).get()));
    // Cleared only after the write went through, so a failed save is tried again at release.
    modified_ = false;
  } catch (const std::exception& error) {
    Log(u"配置信息无法保存（" + owner_ + u", " + configName_ + u"）：" + qxcom::utf8ToUtf16(error.what()));
  }
}

std::u16string Tqx2ConfigImpl::ValueOf(std::u16string_view key) const {
  for (const auto& [name, value] : values_)
    if (sameText(name, key)) return value;
  return {};
}

HRESULT Tqx2ConfigImpl::Get_Value(BSTR Key, BSTR* Result) {
  return safeCall([&] { *Result = newBstr(ValueOf(textOf(Key))); });
}

HRESULT Tqx2ConfigImpl::Set_Value(BSTR Key, BSTR Value) {
  return safeCall([&] {
    // After cleaning, an empty value removes the key and an empty key adds nothing; modified_ is
    // set in every case.
    const std::u16string key = withoutChars(textOf(Key), u"\r\n=");
    const std::u16string value = withoutChars(textOf(Value), u"\r\n");
    auto it = std::find_if(values_.begin(), values_.end(), [&](const auto& e) { return sameText(e.first, key); });
    if (value.empty()) {
      if (it != values_.end()) values_.erase(it);
    } else if (it != values_.end()) {
      it->second = value;
    } else if (!key.empty()) {
      values_.emplace_back(key, value);
    }
    modified_ = true;
  });
}

HRESULT Tqx2ConfigImpl::DeleteValue(BSTR Key) {
  return safeCall([&] {
    auto it =
        std::find_if(values_.begin(), values_.end(), [&](const auto& e) { return sameText(e.first, textOf(Key)); });
    if (it == values_.end()) return;
    values_.erase(it);
    modified_ = true;
  });
}

HRESULT Tqx2ConfigImpl::FindKey(BSTR Prefix, BSTR* Key, VARIANT_BOOL* Found) {
  return safeCall([&] {
    const std::u16string_view prefix = textOf(Prefix);
    *Found = VARIANT_FALSE;
    if (prefix.empty()) return;
    for (const auto& entry : values_) {
      // The prefix match is case-sensitive, unlike the other lookups, and gives the first key in
      // list order; an empty prefix finds nothing, and *Key is left untouched when nothing
      // matches.
      if (entry.first.starts_with(prefix)) {
        *Key = newBstr(entry.first);
        *Found = VARIANT_TRUE;
        return;
      }
    }
  });
}

HRESULT Tqx2ConfigImpl::ReadInteger(BSTR Key, int32_t Default, int32_t* Result) {
  return safeCall([&] { *Result = readInteger(ValueOf(textOf(Key))).value_or(Default); });
}

HRESULT Tqx2ConfigImpl::ReadBool(BSTR Key, VARIANT_BOOL Default, VARIANT_BOOL* Result) {
  return safeCall([&] {
    const std::u16string text = ValueOf(textOf(Key));
    // A number is tried first, so "2" is true and "0" false; then "true" or "false" in any case;
    // anything else, empty included, gives the default.
    if (const auto number = readInteger(text))
      *Result = *number != 0 ? VARIANT_TRUE : VARIANT_FALSE;
    else if (sameText(text, u"true"))
      *Result = VARIANT_TRUE;
    else if (sameText(text, u"false"))
      *Result = VARIANT_FALSE;
    else
      *Result = Default;
  });
}

HRESULT Tqx2ConfigImpl::ReadFloat(BSTR Key, float Default, float* Result) {
  return safeCall([&] { *Result = readFloat(ValueOf(textOf(Key))).value_or(Default); });
}

HRESULT Tqx2ConfigImpl::Save() {
  // Not waiting: the queued task holds the object until it has run.
  return safeCall([&] { Dispatch(&Tqx2ConfigImpl::SaveToStore, false); });
}

}  // namespace qxhost
