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

// A field shows bytes that are not UTF-8 as Latin-1 characters, whose UTF-8 form differs;
// as long as the field shows what was loaded, the loaded bytes are its text.
std::string SettingsText(const QLineEdit* field, const std::string& loadedBytes) {
    return field->text() == DisplayText(loadedBytes) ? loadedBytes : FieldText(field);
}

}  // namespace

void TKX70f1::LoadSettings() {
    const IniFile settings(kSettingsFile);
    loadedAddress_ = settings.ReadString(kSection, kAddressKey, "Set to Nerovan's");
    loadedPort_ = settings.ReadString(kSection, kPortKey, "80");
    // setText fires the field's change handler only when the text differs.
    IPAddress->setText(DisplayText(loadedAddress_));
    IPPort->setText(DisplayText(loadedPort_));
    // Only the low 8 bits are kept: 300 comes back as 44, -1 as 255.
    FDifferenceToTurnOn = static_cast<std::uint8_t>(settings.ReadInteger(kSection, kDifferenceKey, 5));
}

void TKX70f1::SaveSettings() {
    IniFile settings(kSettingsFile);
    settings.WriteString(kSection, kAddressKey, SettingsText(IPAddress, loadedAddress_));
    settings.WriteString(kSection, kPortKey, SettingsText(IPPort, loadedPort_));
    settings.WriteInteger(kSection, kDifferenceKey, FDifferenceToTurnOn);
}

}  // namespace kx70
