// The command module's side of its window: the USB cable and the port page, the remote and
// local bars and lamps, the key lock, and the values shown without being sent (GUI thread).
#include "app/instrument/Kmdlqmr.h"

#include "app/instrument/Comdvqmr.h"
#include "app/instrument/Kqmrview.h"
#include "common/QmrUsbIds.h"

#include <QCoreApplication>
#include <QStringList>

namespace {

// "/V1" anywhere in the arguments after the program's path.
bool AlternativeProductId()
{
    const QStringList arguments = QCoreApplication::arguments();
    // Index 0 is the program's path and is skipped; a substring match, so "/V1" inside a longer
    // argument also counts.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i].contains(QStringLiteral("/V1"), Qt::CaseSensitive)) {
            return true;
        }
    }
    return false;
}

} // namespace

// Returns -1 when no device is set; otherwise the product id is chosen from the command line on
// each call and the device does the search.
int KModuleQmr::FindUsbComPort(int index)
{
    if (deviceQmr_ == nullptr) {
        return -1;
    }
    const uint16_t productId = AlternativeProductId() ? qmr::kQmrUsbProductIdAlt : qmr::kQmrUsbProductId;
    return deviceQmr_->FindUsbComPort(productId, index);
}

bool KModuleQmr::IsUsbSettings()
{
    return deviceQmr_ != nullptr && deviceQmr_->IsUsb();
}

void KModuleQmr::SetPortType(int usb)
{
    if (deviceQmr_ != nullptr) {
        // Any nonzero `usb` selects USB, zero selects LAN.
        deviceQmr_->SetPortType(usb != 0);
    }
}

void KModuleQmr::ShowPortPage()
{
    SetPortPage(IsUsbSettings());
}

void KModuleQmr::SetPortPage(bool usb)
{
    if (view_ != nullptr) {
        view_->SetPortPage(usb);
    }
}

bool KModuleQmr::IsUsbPageActive()
{
    return view_ != nullptr && view_->IsUsbPageActive();
}

void KModuleQmr::UpdatePortPageEnabled()
{
    // The port page can be used only while not remote, so the transport cannot be changed under an
    // active link.
    SetPortPageEnabled(!IsRemote());
}

void KModuleQmr::SetPortPageEnabled(bool on)
{
    if (view_ != nullptr) {
        view_->SetPortPageEnabled(on);
    }
}

void KModuleQmr::SetRemoteIndicators(bool on)
{
    if (view_ != nullptr) {
        view_->SetRemoteBars(on);
    }
}

void KModuleQmr::ShowLinkState()
{
    SetRemoteIndicators(IsConnected());
}

void KModuleQmr::SetRemoteState(bool on)
{
    // Held because processEvents below may run the message loop and close the window; the module
    // is then deleted only after this returns.
    const Running running(this);
    SetRemoteIndicators(on);
    if (view_ != nullptr) {
        view_->SetRemoteLamps(on);
        if (on) {
            view_->SetMessage(QStringLiteral("Click  the  Disconnect  button  to  stop  remote  control."));
        } else {
            view_->SetMessage(QStringLiteral("Click  the  Connect  button  to  control  QMR3400."));
            // Going local also takes down the window's remote look and drops any value still
            // waiting for the link.
            view_->ShowRemote(false);
            view_->DropPendingValues();
        }
    }
    // Lets the lamps and message repaint at once, even when a blocking step follows.
    QCoreApplication::processEvents();
}

void KModuleQmr::SetErrorLamp(bool on)
{
    const Running running(this);
    if (view_ != nullptr) {
        view_->SetErrorLook(on);
    }
    QCoreApplication::processEvents();
}

void KModuleQmr::SetBusyLamp(bool on)
{
    const Running running(this);
    if (view_ != nullptr) {
        // During a status-byte poll (fnREADSTB) the busy look stays off, so the periodic watch
        // does not flicker the lamp.
        view_->SetBusyLook(on && functionState_.load() != fnREADSTB);
    }
    QCoreApplication::processEvents();
}

void KModuleQmr::SetKeyLockState(bool locked)
{
    if (view_ != nullptr) {
        view_->SetKeyLockLook(locked);
    }
    // The device keeps its own copy of the lock flag, so both are updated together.
    if (deviceQmr_ != nullptr) {
        deviceQmr_->SetKeyLockFlag(locked);
    }
}

bool KModuleQmr::IsPanelLocked()
{
    return view_ != nullptr && view_->IsLockShown();
}

void KModuleQmr::ShowLevel(int16_t value)
{
    if (view_ != nullptr) {
        view_->ShowValue(value);
    }
}

// Loss goes to the same ShowValue as ShowLevel; each window kind has one value slider.
void KModuleQmr::ShowIL(int16_t value)
{
    if (view_ != nullptr) {
        view_->ShowValue(value);
    }
}

void KModuleQmr::ShowFrequency(int16_t value)
{
    if (view_ != nullptr) {
        view_->ShowFrequency(value);
    }
}
