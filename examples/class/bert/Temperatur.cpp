// Bert's Temperatur, handed in late: degrees Celsius to Fahrenheit.
#include <iostream>

double fahrenheit(double celsius)
{
    return 1.8 * celsius + 32;
}

int main()
{
    double celsius = 0;
    std::cout << "Eingabe in Celsius: ";
    std::cin >> celsius;
    std::cout << "temp. ist:" << fahrenheit(celsius) << "Fahrenheit." << std::endl;
    return 0;
}
