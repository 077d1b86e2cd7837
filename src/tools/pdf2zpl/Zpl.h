#pragma once
// The ZPL side of the label converter: a black-and-white image as a ^GFA
// graphic field, and operator or marketplace text as a field that cannot
// end the label or start a command of its own.
//
// Lifetime: values and free functions.

#include <cstdint>
#include <string>
#include <vector>

namespace nmp::pdf2zpl {

/// A 1-bit image, rows from the top, 8 pixels a byte with the leftmost in
/// the high bit (1 = black, a printed dot), each row padded to whole bytes.
struct TImagemMono {
    int largura = 0, altura = 0;
    int bytesPorLinha = 0;
    std::vector<std::uint8_t> dados;  // altura * bytesPorLinha

    TImagemMono() = default;
    TImagemMono(int l, int a);
    bool preto(int x, int y) const;
    void pintar(int x, int y);
};

/// "^GFA,b,b,r," + the rows in Zebra's compressed ASCII hex: repeat counts
/// before a hex digit (G..Y = 1..19, g..z = 20..400, summed), "," for a row
/// whose remaining dots are white, "!" for one whose remaining dots are
/// black, ":" for a row equal to the one above.
std::string CampoGrafico(const TImagemMono& imagem);

/// "^FH_^FD" + text + "^FS": every byte outside printable ASCII (the UTF-8
/// of accented letters, with ^CI28 in force) and the characters ^ ~ _ \ go
/// as "_" + two hex digits, so that a description holding "^XZ" prints as
/// text.
std::string CampoTexto(const std::string& texto);

}  // namespace nmp::pdf2zpl
