// What the option parser leaves for the state machine.
#pragma once

#include <string>

#include "halo/wirelib.h"
#include "xdmcp.h"

constexpr int XdmcpOff = 11;
extern int xdmcpStartState;
extern uint16_t xdmcpPort;
extern sockaddr_in queryHostAddress;
extern std::string xdmcpDisplayClass;
extern std::string xdmcpDisplayId;
extern bool xdmcpOnce;
// Back to the state before any option was read (tests).
void ResetXdmcpOptions();
