#include "qx2base/objects/TObject.h"

// Defined here so that the type information lives in libqx2base alone.
TObject::~TObject() = default;
