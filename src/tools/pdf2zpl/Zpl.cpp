/*
 * Turns a packed 1-bit image into a ZPL ^GFA graphic field and arbitrary text into an escaped ^FD
 * field. TImagemMono keeps rows of 8 pixels a byte; CampoGrafico turns each row into hex digits
 * and then either writes ':' for a row equal to the one before, or hands the row to
 * linhaCompactada. linhaCompactada run-length encodes repeated digits using contagem and replaces
 * the row's trailing zeros or trailing Fs with a single mark.
 */
#include "Zpl.h"

namespace nmp::pdf2zpl {

namespace {

const char* const kHex = "0123456789ABCDEF";

// The repeat count of a run of n equal digits (n >= 2).
std::string contagem(int n)
{
    std::string r;
    // Counts are built largest first and summed: n = 445 gives 'z' (400), then 'h' for 40 ('g' + 2
    // - 1), then 'K' for 5 ('G' + 4), so "zhK".
    while (n >= 400) {
        r += 'z';
        n -= 400;
    }
    if (n >= 20) {
        r += char('g' + n / 20 - 1);
        n %= 20;
    }
    if (n > 0) r += char('G' + n - 1);
    return r;
}

std::string linhaCompactada(const std::string& hex)
{
    // The row's white (or black) end is one character.
    std::size_t fim = hex.size();
    char resto = 0;
    // A row already ending in '0' makes find_last_not_of return size-1 and skips the branch.
    // "A000" gives fim 1 and ',', so it encodes as "A,"; an all-zero row gets npos, fim 0, and
    // becomes just ",". The same rule with 'F' yields '!'.
    if (std::size_t u = hex.find_last_not_of('0'); u != hex.size() - 1) {
        fim = u == std::string::npos ? 0 : u + 1;
        resto = ',';
    } else if (std::size_t v = hex.find_last_not_of('F'); v != hex.size() - 1) {
        fim = v == std::string::npos ? 0 : v + 1;
        resto = '!';
    }
    std::string r;
    // Only digits before fim are encoded; a run longer than one gets its count prefix, so "AAAB"
    // becomes "IAB" ('G' + 3 - 1 = 'I').
    for (std::size_t i = 0; i < fim;) {
        std::size_t j = i;
        while (j < fim && hex[j] == hex[i]) ++j;
        if (j - i > 1) r += contagem(int(j - i));
        r += hex[i];
        i = j;
    }
    if (resto) r += resto;
    return r;
}

}  // namespace

// Width rounds up to whole bytes: width 10 gives 2 bytes a row, and the 6 padding bits stay 0,
// that is white.
TImagemMono::TImagemMono(int l, int a)
    : largura(l), altura(a), bytesPorLinha((l + 7) / 8), dados(std::size_t(a) * std::size_t((l + 7) / 8), 0)
{
}

bool TImagemMono::preto(int x, int y) const
{
    // Pixel x lives in byte x/8 under mask 0x80 >> x%8: x = 10 reads byte 1 with mask 0x20.
    // Callers keep 0 <= x < largura and 0 <= y < altura.
    return dados[std::size_t(y) * std::size_t(bytesPorLinha) + std::size_t(x / 8)] & (0x80 >> (x % 8));
}

void TImagemMono::pintar(int x, int y)
{
    dados[std::size_t(y) * std::size_t(bytesPorLinha) + std::size_t(x / 8)] |= std::uint8_t(0x80 >> (x % 8));
}

std::string CampoGrafico(const TImagemMono& imagem)
{
    const std::size_t total = imagem.dados.size();
    // Both totals are the uncompressed byte count, followed by the bytes per row: 2 bytes a row
    // over 100 rows gives "^GFA,200,200,2,".
    std::string r = "^GFA," + std::to_string(total) + "," + std::to_string(total) + "," +
                    std::to_string(imagem.bytesPorLinha) + ",";
    std::string anterior;
    for (int y = 0; y < imagem.altura; ++y) {
        std::string hex;
        hex.reserve(std::size_t(imagem.bytesPorLinha) * 2);
        for (int b = 0; b < imagem.bytesPorLinha; ++b) {
            const std::uint8_t v = imagem.dados[std::size_t(y) * std::size_t(imagem.bytesPorLinha) + std::size_t(b)];
            hex += kHex[v >> 4];
            hex += kHex[v & 0x0F];
        }
        // The comparison uses the uncompressed hex of the previous row, so ':' is correct whether
        // that row was written compressed or as ':' itself.
        if (y > 0 && hex == anterior)
            r += ':';
        else
            r += linhaCompactada(hex);
        anterior = std::move(hex);
    }
    return r;
}

std::string CampoTexto(const std::string& texto)
{
    std::string r = "^FH_^FD";
    for (unsigned char c : texto) {
        // "^XZ" becomes "_5EXZ", and the UTF-8 bytes of 'é' become "_C3_A9", so no byte of the
        // text can be read as a ZPL command or as the ^FH escape itself.
        if (c < 0x20 || c >= 0x7F || c == '^' || c == '~' || c == '_' || c == '\\') {
            r += '_';
            r += kHex[c >> 4];
            r += kHex[c & 0x0F];
        } else {
            r += char(c);
        }
    }
    return r + "^FS";
}

}  // namespace nmp::pdf2zpl
