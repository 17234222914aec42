// Discovery announcements: while the server runs, a HELLO datagram naming
// the comment and the shares goes out by UDP broadcast once a second; one
// BYE follows when it stops.
#ifndef TAMSEL_SERVER_BROADCASTING_H
#define TAMSEL_SERVER_BROADCASTING_H

#include "SupportDefs.h"

constexpr uint16 kBroadcastPort = 4991;

// text: the comment, ",", and the share names joined by ",".
void start_broadcasting(const char* text);
void stop_broadcasting();

#endif
