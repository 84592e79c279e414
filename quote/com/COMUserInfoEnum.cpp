/*
 * Wraps a user-info chunk store as an enumerator object. Prepare replaces the loaded records with
 * those the store reads for one key. Get_Count answers how many were loaded, and every field
 * getter reads the first loaded record only, through answerAt at index 0. The getters see only
 * what the latest Prepare left in records_.
 */
#include "quote/com/COMUserInfoEnum.h"

#include "quote/com/COMHandOut.h"
#include "quote/com/COMListAccess.h"
#include "quote/db/AutomationConvert.h"

namespace VKN::COM {

namespace {
constexpr const char* kSourceName = "CCOMUserInfoEnum";
}

using VKNChunk::UserInfo;

CCOMUserInfoEnum::CCOMUserInfoEnum(const std::string& fileName) : store_(new VKNChunk::CUserInfoChunkEnum(fileName)) {}

HRESULT CCOMUserInfoEnum::Prepare(BSTR UserName) {
  return guardedCall(QX_COM_HERE(kSourceName), [&] {
    // Cleared first so that records of an earlier key never mix with this key's records.
    records_.clear();
    store_->readDuplicates(records_, Util::bstrToString(UserName), true);
  });
}

HRESULT CCOMUserInfoEnum::Get_Count(int32_t* Result) { return answerCount(records_, Result); }

HRESULT CCOMUserInfoEnum::Get_UserName(BSTR* Result) {
  // Index 0 applies to all five field getters, so only the first duplicate under the key is ever
  // exposed field by field.
  return answerAt(QX_COM_HERE(kSourceName), records_, 0, Result,
                  [](const UserInfo& user) { return Util::stringToBstr(user.name); });
}

HRESULT CCOMUserInfoEnum::Get_Text(BSTR* Result) {
  return answerAt(QX_COM_HERE(kSourceName), records_, 0, Result,
                  [](const UserInfo& user) { return Util::stringToBstr(user.text); });
}

HRESULT CCOMUserInfoEnum::Get_Value1(double* Result) {
  return answerAt(QX_COM_HERE(kSourceName), records_, 0, Result, [](const UserInfo& user) { return user.value1; });
}

HRESULT CCOMUserInfoEnum::Get_Value2(double* Result) {
  return answerAt(QX_COM_HERE(kSourceName), records_, 0, Result, [](const UserInfo& user) { return user.value2; });
}

HRESULT CCOMUserInfoEnum::Get_Level(int32_t* Result) {
  return answerAt(QX_COM_HERE(kSourceName), records_, 0, Result, [](const UserInfo& user) { return user.level; });
}

IUnknown* makeUserInfoEnum(const CInternalQX50Plugin3& plugin) {
  // The store is opened over the plugin's personal values file, and handOut is given the plugin as
  // well.
  return handOut<Iqx2UserInfoEnum>(new CCOMUserInfoEnum(plugin.personalValuesPath()), plugin);
}

}  // namespace VKN::COM
