#pragma once
// Whether a trend's recording changed between the stored and a freshly read
// description, in words: a changed trend loses its stored data.

#include <string>

#include "core/trend.h"

// The first relevant difference (period, data registration, trend type, then
// the scale limits of an analog trend), filled with the stored and the read
// value; empty when the trends record alike. Names and texts are not compared.
// UTF-8, translated in the context "QApplication".
std::string describe_trend_changes(const trend::information& stored, const trend::information& read);
