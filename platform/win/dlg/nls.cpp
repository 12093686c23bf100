// Country information (the host has no country tables: the United States' facts).
#include "dlg_internal.h"
#include "halo/nls.h"

#include <algorithm>
#include <cstring>

// Answers country 0 or 1 with fixed US conventions and refuses other countries; the caller's code
// page is echoed, with 0 becoming 850.
APIRET APIENTRY DosQueryCtryInfo(ULONG cb, PCOUNTRYCODE pcc, PCOUNTRYINFO pci, PULONG pcbActual) {
    if (!pcc || !pci || !pcbActual) return ERROR_INVALID_PARAMETER;
    if (pcc->country != 0 && pcc->country != 1) return ERROR_NLS_NO_COUNTRY_FILE;
    COUNTRYINFO ci{};
    ci.country = 1;
    ci.codepage = pcc->codepage ? pcc->codepage : 850;
    ci.fsDateFmt = 0;
    strcpy(ci.szCurrency, "$");
    strcpy(ci.szThousandsSeparator, ",");
    strcpy(ci.szDecimal, ".");
    strcpy(ci.szDateSeparator, "-");
    strcpy(ci.szTimeSeparator, ":");
    ci.fsCurrencyFmt = 0;
    ci.cDecimalPlace = 2;
    ci.fsTimeFmt = 0;
    strcpy(ci.szDataSeparator, ",");
    // A short buffer gets a truncated record, and the count reports bytes copied, not the size
    // needed.
    ULONG n = std::min<ULONG>(cb, sizeof ci);
    memcpy(pci, &ci, n);
    *pcbActual = n;
    return NO_ERROR;
}
