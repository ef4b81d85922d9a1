#pragma once
// Reading a timestamp from text: "d.m.yyyy", optionally followed by
// " h:m:s" and then ".fraction". Used through boost::lexical_cast, so a text
// that is not taken whole gives boost::bad_lexical_cast ("bad lexical cast:
// source type value could not be interpreted as target").

#include <istream>
#include <string>

#include "common/timestamp.h"

// Sets the stream's failbit when the text is not a valid date and time; the
// timestamp is then left unchanged.
std::wistream& operator>>(std::wistream& in, timestamp& t);
std::istream& operator>>(std::istream& in, timestamp& t);

// The whole text as a timestamp; throws boost::bad_lexical_cast otherwise.
timestamp parse_timestamp(const std::wstring& text);
