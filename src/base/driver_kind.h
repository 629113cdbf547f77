#pragma once
#include <QString>
#include "base/namespaces.h"

namespace kvp::base {

// Device kinds selected by "driver=" of fr.ini.
enum FrDriver : int {
    FrPrim = 0,         // Prim register library, fiscal receipts
    FrAtol = 1,         // "atol": ATOL driver, plain text only
    FrShtrih = 2,       // "shtrih": Shtrih driver, plain text only
    FrPrimNf = 3,       // "primnf": Prim register library, plain text only
    FrWinPrinter = 4,   // "winprn": a page printer or a port file
    FrShtrihFiscal = 5, // "shtrihf"
    FrAtolFiscal = 6,   // "atolf"
};

// The device kind for the text after "driver="; an unknown text keeps the Prim default 0.
int fr_driver_from_name(const QString& name);
inline bool is_prim(int d) { return d == FrPrim || d == FrPrimNf; }
inline bool is_atol(int d) { return d == FrAtol || d == FrAtolFiscal; }
inline bool is_shtrih(int d) { return d == FrShtrih || d == FrShtrihFiscal; }
inline bool is_win_printer(int d) { return d == FrWinPrinter; }
// The three kinds that print plain text only and keep no fiscal shift.
inline bool is_plain_register(int d) { return d == FrAtol || d == FrShtrih || d == FrPrimNf; }
// The kinds that print fiscal receipts and keep a fiscal shift of at most 24 hours.
inline bool is_fiscal(int d) { return d == FrPrim || d == FrShtrihFiscal || d == FrAtolFiscal; }

} // namespace kvp::base
