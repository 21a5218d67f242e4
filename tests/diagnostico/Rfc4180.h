/*
 * Splits CSV text into rows in a single pass over its characters, with one flag for being inside
 * quotes, and reports bad input as test failures while it reads on.
 */
#pragma once
// A strict reader of RFC 4180 text for the tests: rows of fields, CRLF line
// ends, quoted fields with doubled quotes. Anything else fails the test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace plcmon::diagnostico::prueba {

inline std::vector<std::vector<std::string>> LeerCsv(const std::string& texto) {
    std::vector<std::vector<std::string>> filas;
    std::vector<std::string> fila;
    std::string campo;
    std::size_t i = 0;
    bool citado = false;
    while (i < texto.size()) {
        const char c = texto[i];
        if (citado) {
            if (c == '"') {
                // Two quotes in a row inside a quoted field stand for one, so \"a\"\"b\" gives
                // a\"b. A single quote closes the field.
                if (i + 1 < texto.size() && texto[i + 1] == '"') {
                    campo += '"';
                    i += 2;
                    continue;
                }
                citado = false;
                ++i;
                continue;
            }
            // Commas and line ends inside quotes are plain data and end nothing.
            campo += c;
            ++i;
            continue;
        }
        if (c == '"') {
            EXPECT_TRUE(campo.empty()) << "a quote inside an unquoted field at " << i;
            citado = true;
            ++i;
        } else if (c == ',') {
            fila.push_back(campo);
            campo.clear();
            ++i;
        } else if (c == '\r') {
            EXPECT_TRUE(i + 1 < texto.size() && texto[i + 1] == '\n') << "a bare CR at " << i;
            fila.push_back(campo);
            campo.clear();
            filas.push_back(fila);
            fila.clear();
            // Steps over both CR and LF, so the LF never reaches the bare LF check below.
            i += 2;
        } else {
            EXPECT_NE(c, '\n') << "a bare LF at " << i;
            campo += c;
            ++i;
        }
    }
    EXPECT_FALSE(citado) << "an open quote at the end";
    // A row is stored only at its CRLF, so text left over here would be missing from the result.
    EXPECT_TRUE(fila.empty() && campo.empty()) << "the last row has no CRLF";
    return filas;
}

} // namespace plcmon::diagnostico::prueba
