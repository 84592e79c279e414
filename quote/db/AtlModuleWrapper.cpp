/*
 * Builds the shared wrapper from two fixed names and a factory for the one CAtlModuleWrapper.
 */
#include "quote/db/AtlModuleWrapper.h"

namespace VKN::Util {

CSharedAtlModuleWrapper::CSharedAtlModuleWrapper()
    : wrapper_("{B9432849-CB1B-499f-A2E7-5C3E177BAF23}", "{19190244-492D-48d5-B91C-44CB8EB2C44C}",
               [] { return new CAtlModuleWrapper(); }) {}

}  // namespace VKN::Util
