/* Included by zorlib40.h. */
#ifndef ZORLIB40_API_PARAMS_H
#define ZORLIB40_API_PARAMS_H

#endif
