// SPDX-License-Identifier: Apache-2.0
#pragma once

// Internal to the views: the text that copying from the preview gives.

#include <QString>

class QTextDocument;

namespace plumewick::views::internal {

// Exactly the characters the preview shows between two positions: no list
// markers or other drawn objects, a remote picture as its alternative text,
// hard line breaks as line feeds, and the cells of a table as tab-separated
// rows.
QString previewPlainText(const QTextDocument& document, int start, int end);

} // namespace plumewick::views::internal
