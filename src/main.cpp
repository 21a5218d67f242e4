/*
 * Hands the arguments to the shell and returns its exit status.
 */
#include "shell/Aplicacion.h"

int main(int argc, char** argv) {
    return plcmon::shell::Ejecutar(argc, argv);
}
