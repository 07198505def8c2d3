#pragma once
// The journal as the units reach it: their news goes through the digest, and a timer on the
// event loop ends the digest's windows, so held news is told within its window's time even
// when no other news comes.
#include <QTimer>

#include "collector/journal/JournalDigest.h"
#include "collector/journal/UnitNews.h"

namespace kx70 {

class FleetJournal {
public:
    FleetJournal();
    FleetJournal(const FleetJournal&) = delete;
    FleetJournal& operator=(const FleetJournal&) = delete;

    void Tell(UnitNews news);
    // Tells what is held at once (kx70d stops).
    void Flush();

private:
    void windowEnded();
    void armFor(SteadyTime now);

    JournalDigest digest_;
    QTimer timer_;
};

}  // namespace kx70
