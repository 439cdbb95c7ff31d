/*
 * Defines the one global database parameters instance the header declares.
 */
#include "common/uDadosBanco.h"

TDataBase DadosBanco;
