// The CUPS default printer, as lp chooses it: LPDEST, else PRINTER (but
// "lp"; an empty one is unset), else the Default of the user's lpoptions,
// else that of the system's, else the server's default, each with the
// lpoptions instance it names; a default chosen on this side that
// the server does not know is a failure. Where no default is set anywhere,
// the server's first printer.
#pragma once

#include <string>

namespace orv {

// Unsets an empty LPDEST or PRINTER, which then chooses nothing, for this
// program and for Qt's printer lookup alike. Called once, before any lookup.
void ForgetEmptyDefaultNames();

// The default printer's name, with its lpoptions instance where one is
// chosen ("queue/instance"); empty: the server has no printer. Throws
// when the server cannot be asked or the chosen default does not exist.
// Sets `foundSilent` when the server was found silent.
std::string CupsDefaultPrinter(bool& foundSilent);

} // namespace orv
