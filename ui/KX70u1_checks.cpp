// The read buttons follow the field that was edited last.
#include <QLineEdit>

#include "fetch/AddressChecks.h"
#include "ui/Controls.h"
#include "ui/DisplayText.h"
#include "ui/KX70u1.h"

namespace kx70 {

void TKX70f1::EnableReadButtons(bool enable) {
    buReadTtures->setEnabled(enable);
    buReadRepeatedly->setEnabled(enable);
}

void TKX70f1::IPAddressChange() { EnableReadButtons(IsValidIPAddress(FieldText(IPAddress))); }

void TKX70f1::IPPortChange() { EnableReadButtons(IsValidPort(FieldText(IPPort))); }

}  // namespace kx70
