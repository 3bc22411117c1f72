#pragma once

namespace rw {

class AppDelegate;
class SingleInstance;

// Addresses and packages that reach the program from outside (its own command line, a later process's command
// line through the socket, the desktop's URL scheme handler) go to the window and the delegate: the URL event to
// the routing of a browser bookmark, an http(s) address to the routing of the address field, a download folder
// to the delegate's resume of its record. Each first makes sure the window exists, and does nothing without one.
void connectOutsideRequests(SingleInstance& instance, AppDelegate& delegate);

} // namespace rw
