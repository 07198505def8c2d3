#pragma once
// A unit's document as the window tests serve it: two sensors, Room and Cellar.
#include <string>

namespace kx70::test {

inline const std::string kRoomCellarDocument =
    "<?xml version=\"1.0\"?>\r\n<Unit>\r\n<Sensors>\r\n"
    "<Name>Room</Name>\r\n<Temper>21.5</Temper>\r\n"
    "<Name>Cellar</Name>\r\n<Temper>8.0</Temper>\r\n</Sensors>\r\n";

}  // namespace kx70::test
