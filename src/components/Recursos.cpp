#include "components/Recursos.h"

#include <QtGlobal>

// Q_INIT_RESOURCE declares the function rcc generated; that declaration has
// to be at global scope, hence this helper outside the namespace.
static void registrarIcones()
{
    Q_INIT_RESOURCE(icones);
}

namespace nmp::ui {

void inicializarRecursos()
{
    registrarIcones();
}

}  // namespace nmp::ui
