#pragma once
// VSTGUI 4.13 on Linux closes its X connection when the last editor closes but
// never finishes cairo's drawing device for that connection. cairo keeps the
// device keyed by the connection's address, and the next connection often gets
// the same address: the next editor then draws through the stale device and
// aborts in cairo. Handing the device to VSTGUI's run loop lets it finish the
// device together with the connection.
namespace OrvaneVocliss {

// Call after an editor has opened; does nothing without an X connection.
void registerDrawingDeviceForRelease();

} // namespace OrvaneVocliss
