#pragma once
// Ticks the units' reads from the event loop: one timer per interval, shared by every unit
// on that interval, each unit on its own grid. A timer per unit would cost the event loop a
// walk of its sorted timer list per tick, O(units) each. Units join and leave at any time.
#include <QObject>
#include <chrono>
#include <cstdint>
#include <map>
#include <unordered_map>

#include "collector/engine/ReadSchedule.h"

namespace kx70 {

class ReadTicker : public QObject {
public:
    class Member {
    public:
        // dropped: the unit's ticks passed over since its last one (the event loop was held).
        virtual void Tick(std::uint64_t dropped) = 0;

    protected:
        ~Member() = default;
    };

    // A member's place in the ticker; it leaves when this goes.
    class Membership {
    public:
        Membership() = default;
        Membership(Membership&& other) noexcept;
        Membership& operator=(Membership&& other) noexcept;
        ~Membership();

    private:
        friend class ReadTicker;
        Membership(ReadTicker* ticker, std::chrono::milliseconds interval, TickQueue::Id id)
            : ticker_(ticker), interval_(interval), id_(id) {}
        void leave();

        ReadTicker* ticker_ = nullptr;
        std::chrono::milliseconds interval_{};
        TickQueue::Id id_ = 0;
    };

    ReadTicker() = default;
    ~ReadTicker() override;

    // member ticks at first, then every interval; it must outlive the membership.
    [[nodiscard]] Membership Join(Member& member, std::chrono::milliseconds interval, SteadyTime first);

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    struct Group {
        explicit Group(std::chrono::milliseconds interval) : queue(interval) {}
        TickQueue queue;
        std::unordered_map<TickQueue::Id, Member*> members;
        int timerId = 0;
        SteadyTime armedFor{};
        bool serving = false;
    };

    void leave(std::chrono::milliseconds interval, TickQueue::Id id);
    void serve(std::chrono::milliseconds interval, Group& group);
    void arm(Group& group);

    std::map<std::chrono::milliseconds, Group> groups_;
    TickQueue::Id nextId_ = 1;
};

}  // namespace kx70
