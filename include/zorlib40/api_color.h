/* Included by zorlib40.h. */
#ifndef ZORLIB40_API_COLOR_H
#define ZORLIB40_API_COLOR_H

#endif
