/*
 * Reads and writes the instrument's display, sound and network settings as a chain of steps, one
 * command per step, each step sent only after the previous one was answered. StartRead or
 * StartWrite sets busy_ and the step counter to 0; the first step attaches the module as a
 * listener and every step goes out through SendListened. Replies that the device did not claim go
 * from ReceiveData to the view, and TakeListenedReply passes them to OnReadReply or OnWriteReply,
 * which advance the counter and send the next step. A counter of -1 means no sequence, and a
 * failed send or an unexpected answer resets both counters and busy_.
 */
#include "app/instrument/Kmdlcnf.h"

#include "app/core/Applog.h"
#include "app/core/Formapp.h"
#include "app/core/Formmesg.h"
#include "app/instrument/Comdvqmr.h"
#include "app/instrument/Kqmrview.h"
#include "app/instrument/Scpinum.h"
#include "bramble/Bramble.h"

#include <QMessageBox>

#include <cstring>

namespace {

// The order matches the cases in OnReadReply: brightness, auto off, touch sound, IP address, then
// automatic address.
const char* const kReadCommands[KModuleQmrConfig::kReadSteps] = {
    ":DISP:BRIG?", ":DISP:AUTO?", ":SYST:BEEP:STAT?", ":SYST:COMM:SOCK:ADDR?", ":SYST:COMM:SOCK:ADDR:AUTO?",
};

// Indexed by writeStep_, so the order must match the cases in WriteCommand.
const char* const kItemNames[KModuleQmrConfig::kWriteSteps] = {
    "brightness level ",
    "backlight auto off ",
    "touch sound ",
    "IP address ",
};

// The edit's whole text as an integer, or `fallback` when it is none; kept as its low byte.
uint8_t LowByteOf(const QString& text, int fallback)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    return static_cast<uint8_t>(static_cast<unsigned int>(ok ? value : fallback) & 0xFFu);
}

} // namespace

KModuleQmrConfig::KModuleQmrConfig() : KModuleQmr(kKindConfig)
{
}

KModuleQmrConfig::~KModuleQmrConfig()
{
    // No reply may reach the listener once its own part is going.
    DetachFromDevice();
}

void KModuleQmrConfig::SetForm(TFormApp* form)
{
    KModuleQmr::SetForm(form);
    // This is null when the form is not a config view, and every use below checks for that.
    configView_ = dynamic_cast<KQmrConfigView*>(form);
}

void KModuleQmrConfig::ReceiveData(char* text, int* /*count*/)
{
    // The device has just seen this reply: one that came while a command state was pending
    // answers the step engine's command (or is the poll's), and one that it set aside answers
    // a window that has gone; neither is a settings step's.
    if (deviceQmr_ != nullptr && deviceQmr_->LastReplyClaimed()) {
        return;
    }
    if (configView_ != nullptr) {
        // A null text is posted as an empty string, so the view always gets a reply to step on.
        configView_->PostListenedReply(text != nullptr ? std::string(text) : std::string());
    }
}

bool KModuleQmrConfig::ToRemote()
{
    // The connect starts with the identity query and does not log its failure.
    const Running running(this);
    LogLine("KModuleQmrConfig", "ToRemote");
    return StartConnect(&KComDeviceQmr::QueryIdn, false);
}

void KModuleQmrConfig::ResetSequences()
{
    // A sequence that cannot go on must neither keep the module busy nor take the next,
    // unrelated reply as its own.
    if (IsSequenceRunning()) {
        readStep_ = -1;
        writeStep_ = -1;
        busy_.store(false);
    }
}

void KModuleQmrConfig::Listen()
{
    // With no device, nothing is attached and the following send fails in SendStep.
    if (KComDevice* device = GetComDevice()) {
        device->AttachModule(this);
    }
}

bool KModuleQmrConfig::SendStep(const std::string& command)
{
    // This is false when the module has no QMR device, and the callers then reset the sequence.
    return deviceQmr_ != nullptr && deviceQmr_->SendListened(command.c_str());
}

bool KModuleQmrConfig::CanStartSequence()
{
    return !IsSequenceRunning() && !IsBusy();
}

bool KModuleQmrConfig::StartRead()
{
    if (!CanStartSequence()) {
        return false;
    }
    const Running running(this);
    // busy_ is set before the first send so that a second start is refused while this one runs.
    busy_.store(true);
    readStep_ = 0;
    return ReadStep();
}

bool KModuleQmrConfig::StartWrite()
{
    if (!CanStartSequence()) {
        return false;
    }
    const Running running(this);
    busy_.store(true);
    // The settings are taken from the form before step 0, so WriteCommand sends what the user
    // entered.
    FromForm();
    writeStep_ = 0;
    return WriteStep();
}

void KModuleQmrConfig::FromForm()
{
    if (configView_ == nullptr) {
        return;
    }
    // An edit that holds no integer falls back to the default rather than to zero.
    settings_.brightness = LowByteOf(configView_->EditText(KConfigEdit::Brightness), kDefaultBrightness);
    settings_.autoOff = LowByteOf(configView_->EditText(KConfigEdit::AutoOff), kDefaultAutoOff);
    settings_.touchSound = configView_->IsChecked(KConfigCheck::Sound) ? 1 : 0;
    const QByteArray ip = configView_->EditText(KConfigEdit::Ip).toLatin1();
    // The address is taken only when it is non-empty and shorter than the buffer, which leaves
    // room for a terminating zero; otherwise the previous address stays.
    if (!ip.isEmpty() && ip.size() < static_cast<qsizetype>(sizeof settings_.ipAddress)) {
        // The buffer is cleared first so a longer earlier address leaves no tail behind the new
        // one.
        std::memset(settings_.ipAddress, 0, sizeof settings_.ipAddress);
        std::memcpy(settings_.ipAddress, ip.constData(), static_cast<size_t>(ip.size()));
    }
    settings_.autoIp = configView_->IsChecked(KConfigCheck::Dhcp) ? 1 : 0;
}

bool KModuleQmrConfig::ReadStep()
{
    // The counter is reset before FromForm, and FromForm copies the values just read into
    // settings_, so a later write starts from them.
    if (readStep_ >= kReadSteps) {
        busy_.store(false);
        if (view_ != nullptr) {
            view_->SetMessage(QStringLiteral("Read all settings is completed."));
        }
        readStep_ = -1;
        FromForm();
        RefreshForm();
        return false;
    }
    // The listener is attached once per sequence, on its first step only.
    if (readStep_ == 0) {
        Listen();
    }
    if (SendStep(kReadCommands[readStep_])) {
        return true;
    }
    ResetSequences();
    ShowErrorMsg(QStringLiteral("Get settings from QMR3400."), QString(), 0);
    return false;
}

void KModuleQmrConfig::OnReadReply(const std::string& text)
{
    // A reply that comes after the sequence was reset, or after the view went away, is ignored.
    if (configView_ == nullptr || readStep_ < 0 || readStep_ >= kReadSteps) {
        return;
    }
    configView_->SetEditText(KConfigEdit::No, QString::number(readStep_));
    // The value is shown only when a leading integer was found, so a malformed answer leaves the
    // edit as it was.
    const long value = scpinum::ParseLeadingInt(text.c_str());
    // on is true only for the exact text "ON".
    const bool on = text == "ON";
    switch (readStep_) {
    case 0:
        if (value != kNoValue) {
            configView_->SetEditText(KConfigEdit::Brightness, QString::number(value));
        }
        break;
    case 1:
        if (value != kNoValue) {
            configView_->SetEditText(KConfigEdit::AutoOff, QString::number(value));
        }
        break;
    case 2:
        configView_->SetChecked(KConfigCheck::Sound, on);
        break;
    case 3:
        configView_->SetEditText(KConfigEdit::Ip, QString::fromLatin1(text.c_str()));
        break;
    // Step 4 is the automatic address: while it is on, the IP edit is locked.
    default:
        configView_->SetIpEditable(!on);
        configView_->SetChecked(KConfigCheck::Dhcp, on);
        break;
    }
    ++readStep_;
    // The next step sends the next command, or finishes the read once the counter reaches
    // kReadSteps.
    ReadStep();
}

std::string KModuleQmrConfig::WriteCommand(int step) const
{
    switch (step) {
    case 0:
        return ":DISP:BRIG " + std::to_string(settings_.brightness) + ";*OPC?";
    case 1:
        return ":DISP:AUTO " + std::to_string(settings_.autoOff) + ";*OPC?";
    case 2:
        // touchSound holds only 1 or 0, because FromForm sets it that way.
        return std::string(":SYST:BEEP:STAT ") + (settings_.touchSound == 1 ? "1;*OPC?" : "0;*OPC?");
    case 3: {
        // strnlen is bounded by the buffer size, so the read stops at the buffer's end.
        const std::string address(settings_.ipAddress, strnlen(settings_.ipAddress, sizeof settings_.ipAddress));
        // With automatic addressing the command is ":SYST:COMM:SOCK:ADDR AUTO;*OPC?", and the
        // stored address is not sent.
        return ":SYST:COMM:SOCK:ADDR " + (settings_.autoIp == 1 ? std::string("AUTO") : address) + ";*OPC?";
    }
    default:
        return std::string();
    }
}

bool KModuleQmrConfig::WriteStep()
{
    if (writeStep_ >= kWriteSteps) {
        if (view_ != nullptr) {
            view_->SetMessage(QStringLiteral("Writing is completed"));
        }
        writeStep_ = -1;
        busy_.store(false);
        RefreshForm();
        return false;
    }
    if (writeStep_ == 0) {
        Listen();
    }
    if (SendStep(WriteCommand(writeStep_))) {
        return true;
    }
    ResetSequences();
    ShowErrorMsg(QStringLiteral("Could not send command to QMR."), QString(), 0);
    return false;
}

void KModuleQmrConfig::OnWriteReply(const std::string& text)
{
    if (writeStep_ < 0 || writeStep_ >= kWriteSteps) {
        return;
    }
    if (configView_ != nullptr) {
        configView_->SetEditText(KConfigEdit::No, QString::number(writeStep_));
    }
    // "1" is the answer to the appended "*OPC?"; any other text stops the write at this step.
    if (text == "1") {
        if (view_ != nullptr) {
            view_->SetMessage(QStringLiteral("OK: ") + QLatin1String(kItemNames[writeStep_]));
        }
        ++writeStep_;
        WriteStep();
        return;
    }
    const QString message = QStringLiteral(" Irregular response from QMR3400. (") + QString::number(writeStep_) +
                            QLatin1Char(':') + QString::fromLatin1(text.c_str()) + QStringLiteral(") ");
    // The write ends before the box is shown, so that nothing stays busy behind it.
    ResetSequences();
    QMessageBox::information(GetForm(), GetForm() != nullptr ? GetForm()->windowTitle() : QString(), message);
}

void KModuleQmrConfig::TakeListenedReply(const std::string& reply)
{
    const Running running(this);
    if (configView_ != nullptr) {
        configView_->StopReplyTimer();
    }
    // Logged under the step that takes it, as the step engine logs a reply under its state.
    if (writeStep_ >= 0 || readStep_ >= 0) {
        // The log line names the write when one runs, and otherwise the read.
        LogLine(writeStep_ >= 0 ? "WriteStep" : "ReadStep",
                std::to_string(writeStep_ >= 0 ? writeStep_ : readStep_) + " " + reply);
    }
    // OnWriteReply may end the write and set writeStep_ to -1 before the read check below runs.
    if (writeStep_ >= 0) {
        OnWriteReply(reply);
    }
    if (readStep_ >= 0) {
        OnReadReply(reply);
    }
}
