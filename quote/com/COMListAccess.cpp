/*
 * Reports a position outside a list and answers DISP_E_BADINDEX.
 */
#include "quote/com/COMListAccess.h"

namespace VKN::COM {

HRESULT reportBadPosition(ComLocation where, std::int32_t position, std::size_t count) noexcept {
  reportComErrorText(where, "position %d outside the list of %zu", position, count);
  return DISP_E_BADINDEX;
}

}  // namespace VKN::COM
