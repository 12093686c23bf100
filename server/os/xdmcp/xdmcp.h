// The display's side of the display-manager protocol: options, state machine, datagrams.
#pragma once

#include "os.h"

// Option parsing lives apart from the packets so that it links without the XDMCP library.
void XdmcpUsage();

void StartXdmcp(const char *displayNumberText);
void RestartXdmcp();
void XdmcpConnectionAdmitted();
void AddXdmcpConnectionAddress(const void *address, int length);
void AddXdmcpBroadcastAddress(const void *sockaddr, int length);
void AddXdmcpAuthorizationName(const char *name, int length);

// For tests and the log.
int XdmcpState();
int XdmcpSocketSlot();
unsigned XdmcpKeepaliveSeconds();
// The clock the timers read; tests replace it.
extern CARD32 (*xdmcpClock)();
// The server time of the latest device event; empty: the user counts as active.
extern CARD32 (*xdmcpLastInput)();
