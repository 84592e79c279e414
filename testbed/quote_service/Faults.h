#pragma once
// Test switches of the stand-in: raise a named exception from an operation,
// and check that every request arrives with the operation mode its
// declaration gives it.

#include <Ice/Current.h>

#include <string>

namespace Testbed {

class ServiceConfig;

// Raises the exception named by the switch "Fail.<operation>" (a declared
// exception of either module, by its Slice name); does nothing when unset.
void raiseConfiguredFault(const ServiceConfig& config, const std::string& operation);

// Raises Ice::UnknownException when the request's mode differs.
void requireMode(const Ice::Current& current, Ice::OperationMode expected);

}  // namespace Testbed
