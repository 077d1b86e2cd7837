#include "shell/core/RelatoErros.h"

namespace nmp::shell {

db::TDescricaoErro relatarErro(IMessageSink& sink, const db::TdmPrinc& dm, const std::exception& e)
{
    db::TDescricaoErro d = db::descreverErro(e);
    relatarErro(sink, dm, d);
    return d;
}

void relatarErro(IMessageSink& sink, const db::TdmPrinc& dm, const db::TDescricaoErro& d)
{
    // Messages of the program's own checks have no cause worth a log line.
    if (!d.detalhes.empty()) dm.AddLogFile("MPErrorLog.log", db::linhaDeLog(d));
    sink.erro(d.titulo, d.texto, d.detalhes);
}

}  // namespace nmp::shell
