// The user information that a login stored locally ("userinfo"), read back
// by key text: name, user key, two reals and the level. Read-only; the
// user key comes back in the clear, in this process only.
#pragma once

#include <string>
#include <vector>

#include "quote/com/InternalContextClient.h"
#include "quote/com/QX50Object.h"
#include "quote/typed/UserInfoChunkEnum.h"
#include "qx2base/interfaces/VKNCOMInterface_TLB.h"

namespace VKN::COM {

class CInternalQX50Plugin3;

class CCOMUserInfoEnum final : public CQX50Object<CCOMUserInfoEnum, Iqx2UserInfoEnum, IID_Iqx2UserInfoEnum>,
                               public CInternalContextClient {
 public:
  // Opens the store in the database file `fileName`.
  explicit CCOMUserInfoEnum(const std::string& fileName);

  // Loads the records stored under the key (a null key is the empty text);
  // nothing stored gives count 0.
  HRESULT Prepare(BSTR UserName) override;
  HRESULT Get_Count(int32_t* Result) override;
  // The fields of the first loaded record; DISP_E_BADINDEX when none is.
  HRESULT Get_UserName(BSTR* Result) override;
  HRESULT Get_Text(BSTR* Result) override;
  HRESULT Get_Value1(double* Result) override;
  HRESULT Get_Value2(double* Result) override;
  HRESULT Get_Level(int32_t* Result) override;

 private:
  Util::Handle<VKNChunk::CUserInfoChunkEnum> store_;
  std::vector<VKNChunk::UserInfo> records_;
};

// The factory's maker: over the personal values file.
IUnknown* makeUserInfoEnum(const CInternalQX50Plugin3& plugin);

}  // namespace VKN::COM
