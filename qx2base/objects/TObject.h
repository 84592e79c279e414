#pragma once

#include "qx2base/export.h"

// The common root of the plain objects that the shared containers hold and may
// own: a chain that owns its objects deletes them through this base.
class QX2BASE_API TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = default;
  TObject& operator=(const TObject&) = default;
  virtual ~TObject();
};
