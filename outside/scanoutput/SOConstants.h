// The exported constants of the scan output framework: the scan folder
// prefix, the keys of the save result, and the parameter keys and values of
// the output formats. The values are the framework's own and are stored in
// user defaults and task files: never change them.
#pragma once


// Folders the capture framework writes scans into begin with this.
inline constexpr const char* kSOSaveDirectoryPrefix = "QXScanSession-";

// Keys of the dictionary of didEndSave.
inline constexpr const char* kSOMSaveErrorCodeKey = "SaveErrorCode";
inline constexpr const char* kSOMFinalSavedPathsKey = "FinalSavedPaths";
inline constexpr const char* kSOMOutputErrorKey = "OutputError";

// Save error codes.
inline constexpr long kSOMSaveSucceeded = 0;
inline constexpr long kSOMSaveFailed = -1;
inline constexpr long kSOMSaveNotSaved = -2;  // nothing written; the pages stay unsaved

// The error domain of the output framework and its codes.
inline constexpr const char* kSOMOutputErrorDomain = "QXScanOutputManagerErrorDomain";
inline constexpr long kSOMErrorNoImages = 2001;
inline constexpr long kSOMErrorUnreadableImage = 2002;
inline constexpr long kSOMErrorWriteFailed = 2003;
inline constexpr long kSOMErrorNoDestination = 2004;
inline constexpr long kSOMErrorUnknownFormat = 2005;
inline constexpr long kSOMErrorOCRLanguageMissing = 2006;
inline constexpr long kSOMErrorOCRFailed = 2007;

// Parameter keys.
inline constexpr const char* kDestinationFileName = "DestinationFileName";
inline constexpr const char* kCurrentSelectedFileFormat = "CurrentSelectedFileFormat";
inline constexpr const char* kParametersEdited = "ParametersEdited";
inline constexpr const char* kJPEG_ImageQualityKey = "JPEGImageQuality";
inline constexpr const char* kJPEG2000_ImageQualityKey = "JPEG2000ImageQuality";
inline constexpr const char* kPDF_ImageQualityKey = "PDFImageQuality";
inline constexpr const char* kPDF_MultiPageKey = "PDFMultiPage";
inline constexpr const char* kPDFSearch_MultiPageKey = "PDFSearchableMultiPage";
inline constexpr const char* kRTF_MultiPageKey = "RTFMultiPage";
inline constexpr const char* kTXT_MultiPageKey = "TXTMultiPage";
inline constexpr const char* kTIFF_MultiPageKey = "TIFFMultiPage";
inline constexpr const char* kPDFSearch_OCRTextLanguageKey = "PDFSearchableOCRLanguage";
inline constexpr const char* kRTF_OCRTextLanguageKey = "RTFOCRLanguage";
inline constexpr const char* kTXT_OCRTextLangauge = "TXTOCRLanguage";
inline constexpr const char* kOCRTextLayout = "OCRTextLayout";

// Values of kCurrentSelectedFileFormat.
inline constexpr const char* kDestImageTIFFType = "TIFF";
inline constexpr const char* kDestImagePNGType = "PNG";
inline constexpr const char* kDestImageJPEGType = "JPEG";
inline constexpr const char* kDestImageJPEG2000Type = "JPEG2000";
inline constexpr const char* kDestImagePDFType = "PDF";
inline constexpr const char* kDestImagePDF_SearchType = "PDFSearchable";
inline constexpr const char* kDestImageRTFType = "RTF";
inline constexpr const char* kDestImageTXTType = "TXT";

// Attribute keys of image providers.
inline constexpr const char* kSOUseCurrentImageOrientationKey = "UseCurrentImageOrientation";
inline constexpr const char* kSOImageDPIKey = "ImageDPI";
inline constexpr const char* kSOEstimatedImageSizeKey = "EstimatedImageSize";
inline constexpr const char* kSOImageDepthKey = "ImageDepth";
inline constexpr const char* kSOImageOrientationKey = "ImageOrientation";
inline constexpr const char* kSOImageColorModelKey = "ImageColorModel";
