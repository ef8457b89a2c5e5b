/* Included by zorlib40.h. */
#ifndef ZORLIB40_API_GEOMETRY_H
#define ZORLIB40_API_GEOMETRY_H

#endif
