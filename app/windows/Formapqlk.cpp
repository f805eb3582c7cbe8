// The instrument window's link: Connect and Disconnect, the connect that a switch asked for,
// the lost link, the USB cable's presence, Panel Lock and the communication settings.
#include "app/windows/Formapqmr.h"

#include "ui_Formapqmr.h"

#include "app/core/Applog.h"
#include "app/core/Formlook.h"
#include "app/core/Formmesg.h"
#include "app/instrument/Comdvqmr.h"
#include "app/instrument/Kchkerr.h"
#include "app/instrument/Kmdlqmr.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QTimer>

#include <new>

using namespace formlook;

namespace {

// Indices walked at most when looking for the configured USB port.
constexpr int kMaxUsbIndex = 256;

} // namespace

void TFormAppQmr::DropConnection()
{
    if (module_ == nullptr) {
        return;
    }
    EndWaitingConnect();
    timerErr_->stop();
    DeleteChecker();
    module_->DisconnectIfRemote();
    module_->SetRemoteState(false);
    // The link is gone with whatever the instrument still owed on it.
    if (device_ != nullptr) {
        device_->ForgetOwed();
    }
}

void TFormAppQmr::EndWaitingConnect()
{
    // The connect that a switch asked for goes over the link that was open then, and only
    // until the operator or the link says otherwise.
    autoConnect_ = false;
}

void TFormAppQmr::UpdateUsbState()
{
    if (module_ == nullptr) {
        return;
    }
    const int configured = device_ != nullptr ? device_->GetPortNo() : -1;
    const bool inUse = module_->IsRemote() || module_->IsConnected();
    bool found = false;
    for (int index = 0; index < kMaxUsbIndex; ++index) {
        const int com = module_->FindUsbComPort(index);
        if (com < 0) {
            break;
        }
        if (com == configured) {
            found = true;
            break;
        }
    }
    Fill(ui_->StaticTextUsb, found ? kAqua : kNavy);
    // An instrument unplugged sends nothing of what it owed once it is plugged in again.
    if (!found && device_ != nullptr) {
        device_->ForgetOwed();
    }
    if (inUse && !found && module_->IsUsbSettings()) {
        DropConnection();
    }
}

bool TFormAppQmr::Connect()
{
    if (module_ == nullptr) {
        return false;
    }
    module_->SetBusy(true);
    if (!IsUsbPageActive()) {
        if (module_->FindUsbComPort(0) >= 1) {
            module_->SetBusy(false);
            ShowWarningMsg(QStringLiteral("   Disconnect the USB Cable from QMR3400.  "), QString(), 0);
            return false;
        }
    } else {
        // The module is left idle before the box: the window may close while it is shown.
        const int com = module_->FindUsbComPort(0);
        if (com < 0) {
            module_->SetBusy(false);
            ShowWarningMsg(QStringLiteral("  Please connect the USB Cable to QMR3400.  "), QString(), 0);
            return false;
        }
        if (device_ == nullptr || com != device_->GetPortNo()) {
            module_->SetBusy(false);
            ShowWarningMsg(QStringLiteral("  Please check the USB port no.  "), QString(), 0);
            return false;
        }
    }
    // The busy lamp lets messages through: the window may have closed during the start.
    if (!module_->ToRemote() || module_ == nullptr) {
        return false;
    }
    checker_.reset(new (std::nothrow) KCheckQmrErrorStb(kPollSeconds));
    if (checker_) {
        checker_->SetDevice(device_);
        checker_->SetModule(module_);
    } else {
        // The link is up and remote mode is on its way: only the status watch is missing.
        QMessageBox::information(this, windowTitle(), QStringLiteral(" ERROR: Make KCheckQmrError "));
    }
    if (!IsUsbPageActive() && module_ != nullptr && module_->FindUsbComPort(0) >= 1) {
        QMessageBox::information(this, windowTitle(), QStringLiteral("   Disconnect the USB Cable from QMR3400.  "));
    }
    return true;
}

void TFormAppQmr::DeleteChecker()
{
    checker_.reset();
}

// ---- buttons ----

bool TFormAppQmr::WaitNotBusy(const char* who, bool pumpEvents)
{
    int passes = 0;
    while (module_ != nullptr && module_->IsBusy() && passes < 10) {
        Sleep100();
        if (pumpEvents) {
            QCoreApplication::processEvents();
        }
        LogLine("wait", who);
        ++passes;
    }
    return passes < 10;
}

void TFormAppQmr::ButtonConnectClick()
{
    if (module_ == nullptr || module_->IsRemote()) {
        return;
    }
    if (WaitNotBusy("ButtonConnect", false)) {
        Connect();
    }
}

void TFormAppQmr::ButtonDisConnectClick()
{
    if (module_ == nullptr) {
        return;
    }
    EndWaitingConnect();
    if (!module_->IsRemote()) {
        return;
    }
    localAsked_ = true;
    const bool ended = WaitNotBusy("ButtonDisConnect", true);
    localAsked_ = false;
    if (module_ == nullptr) {
        return;
    }
    if (!ended) {
        module_->ToLocal();
        DeleteChecker();
        return;
    }
    timerErr_->stop();
    if (!module_->IsRemote()) {
        return;
    }
    if (module_->IsPanelLocked() &&
        ShowYesNoMsg(QStringLiteral(" QMR3400 panel is locked."),
                     QStringLiteral("  Are you sure you want to switch to local mode? ")) != kMsgOk) {
        return;
    }
    if (module_ == nullptr) {
        return;
    }
    module_->ToLocal();
    DeleteChecker();
}

void TFormAppQmr::ActionPanelLockExecute()
{
    if (module_ == nullptr) {
        return;
    }
    if (WaitNotBusy("PanelLock", false)) {
        module_->SetPanelLock(!module_->IsPanelLocked());
    }
}

void TFormAppQmr::ActionComsetExecute()
{
    if (module_ == nullptr) {
        return;
    }
    module_->ShowComSettings();
    if (module_ != nullptr) {
        module_->ShowPortPage();
        UpdateUsbState();
    }
}
