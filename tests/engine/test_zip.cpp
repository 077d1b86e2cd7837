// Label archives: plain entries are read, encrypted ones yield nothing.

#include "engine/http/Zip.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdlib>
#include <string>

namespace {

// Builds an archive in memory with libzip itself.
std::string criarZip(bool comCriptografada)
{
    zip_error_t erro;
    zip_error_init(&erro);
    zip_source_t* destino = zip_source_buffer_create(nullptr, 0, 0, &erro);
    // zip_open_from_source takes over the source and zip_close would free it; the extra reference
    // keeps the written bytes readable afterwards.
    zip_source_keep(destino);
    zip_t* z = zip_open_from_source(destino, ZIP_TRUNCATE, &erro);
    static const std::string etiqueta = "^XA^FO50,50^FDAção^FS^XZ";
    static const std::string segredo = "conteudo protegido";
    zip_file_add(z, "etiqueta.zpl", zip_source_buffer(z, etiqueta.data(), etiqueta.size(), 0), 0);
    if (comCriptografada) {
        zip_int64_t i = zip_file_add(z, "protegida.zpl", zip_source_buffer(z, segredo.data(), segredo.size(), 0), 0);
        // The second entry is AES-256 encrypted, so reading it needs the password.
        zip_file_set_encryption(z, zip_uint64_t(i), ZIP_EM_AES_256, "senha");
    }
    // Closing writes the whole archive into the buffer source.
    zip_close(z);
    zip_source_open(destino);
    // The size is found by seeking to the end; the read then starts again from offset 0.
    zip_source_seek(destino, 0, SEEK_END);
    zip_int64_t tam = zip_source_tell(destino);
    zip_source_seek(destino, 0, SEEK_SET);
    std::string dados(std::size_t(tam), '\0');
    zip_source_read(destino, dados.data(), zip_uint64_t(tam));
    zip_source_close(destino);
    // Releases the reference kept before zip_open_from_source.
    zip_source_free(destino);
    return dados;
}

}  // namespace

TEST(Zip, EncryptedEntriesYieldNothing)
{
    auto entradas = nmp::http::LerZip(criarZip(true));
    // Only the plain entry is returned; the encrypted one is skipped without an error.
    ASSERT_EQ(entradas.size(), 1u);
    EXPECT_EQ(entradas[0].nome, "etiqueta.zpl");
    EXPECT_EQ(entradas[0].dados, "^XA^FO50,50^FDAção^FS^XZ");
    // Bytes that are not an archive make LerZip throw.
    EXPECT_THROW(nmp::http::LerZip("isto não é um zip"), std::runtime_error);
}
