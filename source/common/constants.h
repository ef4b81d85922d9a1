#pragma once
// Texts and formats the whole program shares.

#include <cfloat>
#include <string>

// Date-time editors and date-time texts of the desktop program (Qt's notation).
inline constexpr const char* date_time_format = "dd.MM.yyyy HH:mm:ss";

// The words of a discrete (on/off) trend value.
inline constexpr const wchar_t* discrete_on_text = L"вкл";
inline constexpr const wchar_t* discrete_off_text = L"откл";
// On only above the double epsilon, so a stored 0 or rounding noise reads as off.
inline const wchar_t* discrete_value_text(double value) {
    return value > DBL_EPSILON ? discrete_on_text : discrete_off_text;
}

// Wide formats: an analog trend value; date text, blank, time text; tenths of a
// second appended to a time text.
inline constexpr const wchar_t* analog_value_format = L"%8g";
inline constexpr const wchar_t* date_and_time_format = L"%s %s";
inline constexpr const wchar_t* tenths_format = L",%d";
