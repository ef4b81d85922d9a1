#pragma once
// The program's one archive, as the tests that open one reach it.

#include "database/database.h"

inline database& db() { return database::instance(); }
