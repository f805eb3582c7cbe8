// The instrument's vocabulary: the names of the command states, the command texts that carry
// values, and the forms of the instrument's answers.
#include "app/instrument/Comdvqmr.h"

#include "app/instrument/Scpinum.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool Ends(const std::string& text, const char* tail)
{
    const std::size_t n = std::strlen(tail);
    return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

bool Starts(const std::string& text, const char* head)
{
    return text.rfind(head, 0) == 0;
}

// An optional sign and at least one digit; `at` moves past them.
bool SkipInteger(const char*& at)
{
    const char* p = at + (*at == '+' || *at == '-' ? 1 : 0);
    if (*p < '0' || *p > '9') {
        return false;
    }
    while (*p >= '0' && *p <= '9') {
        ++p;
    }
    at = p;
    return true;
}

bool IsInteger(const char* line)
{
    return SkipInteger(line) && *line == '\0';
}

bool IsDecimal(const char* line)
{
    char* end = nullptr;
    std::strtod(line, &end);
    return end != line && *end == '\0';
}

bool IsOnOff(const char* line)
{
    return std::strcmp(line, "ON") == 0 || std::strcmp(line, "OFF") == 0 || std::strcmp(line, "1") == 0 ||
           std::strcmp(line, "0") == 0;
}

// An error queue entry: a code, a comma and its quoted text.
bool IsError(const char* line)
{
    return SkipInteger(line) && line[0] == ',' && line[1] == '"';
}

// Two integers, "min,max" or "loss,frequency".
bool IsPair(const char*& line)
{
    return SkipInteger(line) && *line++ == ',' && SkipInteger(line);
}

} // namespace

const char* CommandStateName(int state)
{
    switch (state) {
    case csIDLE:
        return "csIDLE";
    case csGETSTR:
        return "csGETSTR";
    case csKLOC:
        return "csKLOC";
    case csMODEQ:
        return "csMODEQ";
    case csIDNQ:
        return "csIDNQ";
    case csPPQ:
        return "csPPQ";
    case csILQ:
        return "csILQ";
    case csERRQ:
        return "csERRQ";
    case csKLOCQ:
        return "csKLOCQ";
    case csREM:
        return "csREM";
    case csLOCL:
        return "csLOCL";
    case csMODEIL:
        return "csMODEIL";
    case csMODEPP:
        return "csMODEPP";
    case csDBRANGE:
        return "csDBRANGE";
    case csSETESE:
        return "csSETESE";
    case csSETPP:
        return "csSETPP";
    case csSETDB:
        return "csSETDB";
    case csREADERR:
        return "csREADERR";
    case csREADSTB:
        return "csREADSTB";
    case csREADESR:
        return "csREADESR";
    default:
        return "";
    }
}

// ---- command texts ----

std::string KComDeviceQmr::LevelText(int16_t tenths)
{
    return ":ISI:LEVE " + scpinum::FormatTenths(tenths);
}

std::string KComDeviceQmr::ILText(int16_t tenths, int16_t frequency)
{
    return ":ISI:IL " + scpinum::FormatInt(tenths) + "," + scpinum::FormatInt(frequency);
}

std::string KComDeviceQmr::RangeText(int16_t frequency)
{
    return ":ISI:RANG? " + scpinum::FormatInt(frequency) + ";:SYST:ERR?";
}

std::string KComDeviceQmr::EventStatusEnableText(uint8_t mask)
{
    return "*ESE " + scpinum::FormatInt(mask) + ";*OPC?";
}

const char* KComDeviceQmr::KeyLockText(bool on)
{
    return on ? ":SYST:KLOC ON;:SYST:KLOC?" : ":SYST:KLOC OFF;:SYST:KLOC?";
}

namespace {

// The forms of the instrument's answers.
enum class AnswerForm { Any, Mode, Identity, Decimal, LossPair, RangeAndError, Error, OnOff, Integer };

constexpr AnswerForm kKnownForms[] = {AnswerForm::Mode,     AnswerForm::Identity,      AnswerForm::Decimal,
                                      AnswerForm::LossPair, AnswerForm::RangeAndError, AnswerForm::Error,
                                      AnswerForm::OnOff,    AnswerForm::Integer};

AnswerForm FormOf(const std::string& query)
{
    if (query == ":ISI:MODE?") {
        return AnswerForm::Mode;
    }
    if (query == "*IDN?") {
        return AnswerForm::Identity;
    }
    if (query == ":ISI:LEVE?") {
        return AnswerForm::Decimal;
    }
    if (query == ":ISI:IL?") {
        return AnswerForm::LossPair;
    }
    if (Starts(query, ":ISI:RANG?")) {
        return AnswerForm::RangeAndError;
    }
    if (Ends(query, "ERR?")) {
        return AnswerForm::Error;
    }
    if (Ends(query, "KLOC?") || query == ":SYST:BEEP:STAT?" || query == ":SYST:COMM:SOCK:ADDR:AUTO?") {
        return AnswerForm::OnOff;
    }
    // "*OPC?" answers with a number, as an instrument that answers ":SYST:LOC" would.
    if (Ends(query, "*OPC?") || query == ":SYST:LOC" || query == "*STB?" || query == "*ESR?" ||
        query == ":DISP:BRIG?" || query == ":DISP:AUTO?") {
        return AnswerForm::Integer;
    }
    return AnswerForm::Any;
}

bool Fits(AnswerForm form, const char* line)
{
    const char* at = line;
    switch (form) {
    case AnswerForm::Mode:
        return std::strcmp(line, "I") == 0 || std::strcmp(line, "P") == 0;
    case AnswerForm::Identity:
        return std::count(line, line + std::strlen(line), ',') == 3;
    case AnswerForm::Decimal:
        return IsDecimal(line);
    case AnswerForm::LossPair:
        return IsPair(at) && *at == '\0';
    case AnswerForm::RangeAndError:
        // The range and the error queue's entry, or the entry alone when the range was refused.
        return IsError(line) || (IsPair(at) && *at == ';' && IsError(at + 1));
    case AnswerForm::Error:
        return IsError(line);
    case AnswerForm::OnOff:
        return IsOnOff(line);
    case AnswerForm::Integer:
        return IsInteger(line);
    case AnswerForm::Any:
        break;
    }
    return true;
}

} // namespace

bool KComDeviceQmr::CanAnswer(const std::string& query, const char* line)
{
    return Fits(FormOf(query), line);
}

bool KComDeviceQmr::HasAnswerForm(const char* line)
{
    return std::any_of(std::begin(kKnownForms), std::end(kKnownForms),
                       [line](AnswerForm form) { return Fits(form, line); });
}

int KComDeviceQmr::ParseInt(const char* text)
{
    return scpinum::ParseLeadingInt(text);
}
