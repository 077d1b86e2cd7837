/*
 * Reads a whole zip archive from memory through a libzip buffer source opened read-only. Each
 * entry is read in 16 KiB chunks into a name and a byte string. An entry is skipped without error
 * when its stat fails, when it is encrypted or when it cannot be opened.
 */
#include "engine/http/Zip.h"

#include <zip.h>

#include <memory>
#include <stdexcept>

namespace nmp::http {

std::vector<TEntradaZip> LerZip(const std::string& arquivo)
{
    zip_error_t erro;
    zip_error_init(&erro);
    zip_source_t* fonte = zip_source_buffer_create(arquivo.data(), arquivo.size(), 0, &erro);
    if (!fonte) throw std::runtime_error("Arquivo zip inválido.");
    zip_t* z = zip_open_from_source(fonte, ZIP_RDONLY, &erro);
    if (!z) {
        // The archive never took the source, so it is freed here by hand.
        zip_source_free(fonte);
        zip_error_fini(&erro);
        throw std::runtime_error("Arquivo zip inválido.");
    }
    // zip_discard closes the archive on every exit path without writing anything back.
    std::unique_ptr<zip_t, decltype(&zip_discard)> guarda(z, zip_discard);
    std::vector<TEntradaZip> out;
    zip_int64_t n = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(z, zip_uint64_t(i), 0, &st) != 0) continue;
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) continue;
        zip_file_t* f = zip_fopen_index(z, zip_uint64_t(i), 0);
        if (!f) continue;
        TEntradaZip e;
        e.nome = st.name ? st.name : "";
        char buf[16384];
        zip_int64_t lidos;
        while ((lidos = zip_fread(f, buf, sizeof buf)) > 0) e.dados.append(buf, std::size_t(lidos));
        zip_fclose(f);
        out.push_back(std::move(e));
    }
    return out;
}

}  // namespace nmp::http
