# Hosts of the outside web services the calculators open (maps, tax administration,
# Tehran municipality, utilities). Fixed when the program is built; each page adds
# its own path to "https://" + host. velunor_outside_service_definitions(target)
# hands them to the one source file that reads them.
set(VELUNOR_OUTSIDE_SERVICES
    TAX_SITE            "my.tax.gov.ir"        "National tax administration (address geolocation, certificate check)"
    TAX_PAYMENT         "pay.tax.gov.ir"       "Tax payment site"
    TAX_NEWS            "news.tax.gov.ir"      "Tax administration news site (tax offices)"
    POST_MAP            "gnaf.post.ir"         "National post address and postal-code map"
    COORDINATE_MAP      "openstreetmap.ir"     "Public web map for reading coordinates"
    TEHRAN_CITY_MAP     "map.tehran.ir"        "Tehran municipality city map"
    TEHRAN_CITIZEN      "shahrvandi.tehran.ir" "Tehran municipality citizen services"
    TEHRAN_PORTAL       "my.tehran.ir"         "Tehran municipality citizen portal"
    TEHRAN_URBAN        "shahrsazi.tehran.ir"  "Tehran urban-planning inquiry"
    TEHRAN_INQUIRY      "estelam.tehran.ir"    "Tehran municipality inquiry system"
    TELECOM             "my.tci.ir"            "Telecommunication company customer portal"
    TEHRAN_GAS          "bill.nigc-tehran.ir"  "Tehran gas company electronic bill"
    ELECTRICITY         "bargheman.com"        "Electricity distributors customer portal"
    TEHRAN_WATER        "tehran.abfa.ir"       "Tehran water and wastewater company"
    GOOGLE_MAPS         "www.google.com"       "Google Maps"
    BALAD               "balad.ir"             "Balad web map"
    NESHAN              "neshan.org"           "Neshan web map"
    NATIONAL_MAP        "map.ir"               "National web map service")

set(_velunor_outside_definitions)
list(LENGTH VELUNOR_OUTSIDE_SERVICES _count)
math(EXPR _last "${_count} - 1")
foreach(i RANGE 0 ${_last} 3)
    math(EXPR _h "${i} + 1")
    math(EXPR _d "${i} + 2")
    list(GET VELUNOR_OUTSIDE_SERVICES ${i} _name)
    list(GET VELUNOR_OUTSIDE_SERVICES ${_h} _host)
    list(GET VELUNOR_OUTSIDE_SERVICES ${_d} _doc)
    set(VELUNOR_HOST_${_name} "${_host}" CACHE STRING "${_doc}")
    list(APPEND _velunor_outside_definitions "VELUNOR_HOST_${_name}=\"${VELUNOR_HOST_${_name}}\"")
endforeach()

function(velunor_outside_service_definitions source)
    set_property(SOURCE ${source} APPEND PROPERTY COMPILE_DEFINITIONS ${_velunor_outside_definitions})
endfunction()
