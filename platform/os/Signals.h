#pragma once
// The requests to end that the operating system delivers to the process (SIGTERM, SIGINT), turned
// into something a message loop can wait on.

namespace Os {

// From the first call on, each request to end makes one byte readable on the returned descriptor
// (the handler only writes that byte, so it is safe at any moment); the program's default ending
// on those requests is replaced. Later calls return the same descriptor. -1 when it can't be set
// up, and the requests then end the program as before.
int TerminationRequests();
// Takes one request's byte off the descriptor TerminationRequests returned.
void TakeTerminationRequest();

} // namespace Os
