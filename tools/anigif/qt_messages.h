// Qt's own messages while anigif starts an application. Qt prints warnings
// and aborts when no window system can be reached; a command-line tool holds
// them back and ends such a start with one line and exit 2.
#pragma once

namespace anigif {

// From now on Qt's messages are held back; a fatal one prints
// "anigif: <what> (<Qt's reason>)" and ends the process with exit 2.
void HoldQtMessages(const char* what);
// Qt prints its messages itself again.
void ReleaseQtMessages();

}  // namespace anigif
