#pragma once
// Checks of drawn text need an installed font that has the text's
// characters: without one Qt draws nothing or empty boxes, and a comparison
// of drawn text, or of its width, would pass without having looked at any.
// Such a check is skipped, saying so.

#include <QFont>
#include <QPainterPath>
#include <QRawFont>
#include <QString>
#include <QTest>
#include <QVector>

#include <algorithm>
#include <string>

// Without a font file Qt's stand-in has no family name and glyphs without
// outlines.
inline bool font_draws(const QFont& font, const QString& text) {
    const QRawFont raw = QRawFont::fromFont(font);
    if (!raw.isValid() || raw.familyName().isEmpty()) return false;
    for (const QChar c : text) {
        if (c.isSpace()) continue;
        const QVector<quint32> glyphs = raw.glyphIndexesForString(QString(c));
        if (!raw.supportsCharacter(c) || glyphs.isEmpty() || raw.pathForGlyph(glyphs[0]).isEmpty()) return false;
    }
    return true;
}

#define SKIP_WITHOUT_FONT(font, text)                                                                         \
    do {                                                                                                      \
        if (!font_draws(font, text))                                                                          \
            QSKIP(qPrintable(QStringLiteral("no installed font draws \"%1\": drawn text cannot be checked") \
                                 .arg(text)));                                                                \
    } while (false)

// Angle brackets, which DejaVu Sans lacks and DejaVu Math TeX Gyre draws
// with more room above and below: a row of text with them is taller than
// one of the table font's own characters.
inline QString other_font_text() { return QStringLiteral("\u2329P1\u232A"); }

// The text without those brackets.
inline std::wstring without_other_font(std::wstring text) {
    text.erase(std::remove_if(text.begin(), text.end(), [](wchar_t c) { return c == L'\u2329' || c == L'\u232A'; }),
               text.end());
    return text;
}
