// The address, the port and one carried number, kept between runs in the settings file.
#include <QLineEdit>

#include "platform/IniFile.h"
#include "ui/DisplayText.h"
#include "ui/KX70u1.h"

namespace kx70 {

namespace {

constexpr const char* kSettingsFile = "./KX70ini.txt";
constexpr std::string_view kSection = "Settings";
constexpr std::string_view kAddressKey = "IPAddress";
constexpr std::string_view kPortKey = "Port";
constexpr std::string_view kDifferenceKey = "DifferenceToTurnOn";

}  // namespace

void TKX70f1::LoadSettings() {
    const IniFile settings(kSettingsFile);
    // setText fires the field's change handler only when the text differs.
    IPAddress->setText(DisplayText(settings.ReadString(kSection, kAddressKey, "Set to Nerovan's")));
    IPPort->setText(DisplayText(settings.ReadString(kSection, kPortKey, "80")));
    // Only the low 8 bits are kept: 300 comes back as 44, -1 as 255.
    FDifferenceToTurnOn = static_cast<std::uint8_t>(settings.ReadInteger(kSection, kDifferenceKey, 5));
}

void TKX70f1::SaveSettings() {
    IniFile settings(kSettingsFile);
    settings.WriteString(kSection, kAddressKey, FieldText(IPAddress));
    settings.WriteString(kSection, kPortKey, FieldText(IPPort));
    settings.WriteInteger(kSection, kDifferenceKey, FDifferenceToTurnOn);
}

}  // namespace kx70
